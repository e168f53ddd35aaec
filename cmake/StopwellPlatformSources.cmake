# stopwell_platform_sources(<target> <name>...)
#
# Adds each <name>_<platform>.cpp of the current source folder to <target>: the one rule by which
# the build picks a platform's body behind a portable header, so that code never needs #ifdef.
# Platforms: linux, apple.
function(stopwell_platform_sources target)
  if(APPLE)
    set(platform apple)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(platform linux)
  else()
    message(FATAL_ERROR "No platform bodies for ${CMAKE_SYSTEM_NAME}")
  endif()
  foreach(name IN LISTS ARGN)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${name}_${platform}.cpp)
  endforeach()
endfunction()
