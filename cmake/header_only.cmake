# Header-only libraries from Debian (/usr/include), for the native and the cross build alike:
# each library's folder is linked into an include root of its own, so that a Windows cross build
# sees that library and none of the build machine's other headers.
function(vobisk_header_only_library target header)
  find_path(${target}_ROOT ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${target}_ROOT)
    message(FATAL_ERROR "${header} not found; scripts/deps.sh installs it")
  endif()
  string(REGEX REPLACE "/.*" "" folder "${header}")
  set(root ${CMAKE_BINARY_DIR}/header-only/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${${target}_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${root})
endfunction()
