// A small file system of the test's own, mounted at a fresh directory and unmounted at the end: a
// tmpfs, or an ext2 image on a loop device, which cannot reserve room for a file (no fallocate).
// Mounting needs root and mount rights; a disk that cannot be made says why instead.
#pragma once

#include "tests/models/temp_dir.h"
#include "tests/support/tmux_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace test_support {

class SmallDisk {
  public:
    enum class Kind { Tmpfs, Ext2 };

    // options: the tmpfs's mount options; for ext2, the image's size in kilobytes.
    SmallDisk(Kind kind, const std::string& options) {
        if (kind == Kind::Tmpfs) {
            if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0)
                mounted_ = true;
            else
                why_not_ = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
            return;
        }
        const std::string image = shell_quote((image_dir_ / "disk.img").string());
        // No blocks reserved for root, who runs the tests: the disk is full for everyone alike.
        const std::string make = "truncate -s " + options + "K " + image +
                                 " && mkfs.ext2 -q -F -m 0 -b 1024 " + image +
                                 " >/dev/null 2>&1 && mount -o loop " + image + " " +
                                 shell_quote(dir_.path().string()) + " 2>/dev/null";
        if (std::system(make.c_str()) == 0)
            mounted_ = true;
        else
            why_not_ = "an ext2 image cannot be made and mounted here (needs mkfs.ext2, loop devices, root)";
    }
    explicit SmallDisk(const std::string& tmpfs_options) : SmallDisk(Kind::Tmpfs, tmpfs_options) {}
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    bool remount_read_only() {
        return ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    const TempDir& dir() const { return dir_; }

    // The bytes still free for a new file's data.
    std::uint64_t free_bytes() const {
        struct statvfs disk {};
        if (statvfs(dir_.path().c_str(), &disk) != 0) return 0;
        return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_bsize;
    }
    // Fills the disk with a file of that name until no byte more fits, a block at a time and then a
    // byte at a time, so that no partial block is left either.
    void fill(const std::string& name) const {
        const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }
    // Fills the disk with a file of that name until `left` bytes stay free, as far as whole blocks
    // allow.
    void fill_leaving(const std::string& name, std::uint64_t left) const {
        const std::uint64_t free = free_bytes();
        if (free <= left) return;
        const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return;
        const std::string block(4096, 'f');
        for (std::uint64_t done = 0; done < free - left;) {
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), free - left - done));
            if (::write(fd, block.data(), size) <= 0) break;
            done += size;
        }
        ::close(fd);
    }

  private:
    TempDir image_dir_; // the ext2 image lies outside the disk it makes
    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

} // namespace test_support
