add_library(project_sanitizers INTERFACE)
if(POVOROT_SANITIZERS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(project_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(project_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
