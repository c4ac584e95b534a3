# The layers in their order, one folder and one static library each (talven_ and the folder, its
# slashes as underscores), each library linking the one before it. platform/ is four of them: the
# emulated PC with the service interfaces (pc), the Unix host (host), the terminal (terminal), and the
# entry that joins them for the program (entry). A platform layer sees the platform layers before it;
# the layers above see only platform/pc and themselves before them, so the host and the terminal can be
# replaced below them. A layer's sources see the source tree through a view that holds only what it may
# see, so an include against the order does not build.
set(TALVEN_PLATFORM_LAYERS platform/pc platform/host platform/terminal platform/entry)
set(TALVEN_LAYERS ${TALVEN_PLATFORM_LAYERS} control values console channels machine sortjob)

function(talven_layer_target layer out)
  string(REPLACE "/" "_" name "talven_${layer}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Adds the libraries of the given layers, in the order given (a subset of TALVEN_LAYERS keeps its
# order). A layer's sources are its folder's, unless TALVEN_SOURCES_<target> lists them. Sets
# TALVEN_LAYER_TARGETS to the libraries made, the last of which holds them all.
function(talven_add_layers)
  set(targets "")
  set(seen_platform "")
  set(seen_above "")
  foreach(layer ${ARGN})
    talven_layer_target(${layer} target)
    if(DEFINED TALVEN_SOURCES_${target})
      set(sources ${TALVEN_SOURCES_${target}})
    else()
      file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
    endif()
    add_library(${target} STATIC ${sources})
    if(layer MATCHES "^platform/")
      set(visible ${seen_platform} ${layer})
      list(APPEND seen_platform ${layer})
    else()
      set(visible platform/pc ${seen_above} ${layer})
      list(APPEND seen_above ${layer})
    endif()
    set(view ${CMAKE_BINARY_DIR}/layer_views/${target})
    file(MAKE_DIRECTORY ${view}/platform)
    foreach(folder ${visible})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PRIVATE ${view})
    if(targets)
      list(GET targets -1 previous)
      target_link_libraries(${target} PUBLIC ${previous})
    endif()
    list(APPEND targets ${target})
  endforeach()
  set(TALVEN_LAYER_TARGETS ${targets} PARENT_SCOPE)
endfunction()
