# The C++ runtime carried inside a program or library rather than loaded
# with it. Loading the shared libstdc++ (and the libm it needs) and
# resolving the program's symbols against it is most of what owconv's
# start costs: about 1 ms of a 3 ms `owconv --version`. A plain conversion
# maps no libstdc++ only if the filter's services carry their own as well,
# since the filter brings them into every conversion.
#
# The unwinder stays shared (libgcc_s): one unwinder then walks every
# frame in a process, whichever copy of the runtime built it. What crosses
# from one copy to another is plain data (strings, through malloc on both
# sides) and calls: the archive reader is a module that keeps the shared
# runtime, built by the same compiler in the same build.
#
# Sanitizer builds keep the shared runtime: their allocator must see every
# operator new.
include_guard(GLOBAL)
include(CheckLinkerFlag)
check_linker_flag(CXX -static-libstdc++ VUDIR_CAN_CARRY_CXX_RUNTIME)
set(vudir_carries OFF)
if(VUDIR_CAN_CARRY_CXX_RUNTIME AND NOT VUDIR_SANITIZE)
  set(vudir_carries ON)
endif()
# Also what tests/archive/loaded_libraries.sh holds the runs to.
set(VUDIR_CARRIES_CXX_RUNTIME ${vudir_carries} CACHE INTERNAL
    "owconv and the filter's services carry the C++ runtime")

function(vudir_carry_cxx_runtime target)
  if(NOT VUDIR_CARRIES_CXX_RUNTIME)
    return()
  endif()
  # The static runtime is built a section to a function: what the target
  # does not call is left out, which halves owconv and the pages its start
  # touches. Nor does it name libraries it does not use (clang's driver
  # adds libm, for one, where gcc's leaves it to the linker).
  target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--gc-sections -Wl,--as-needed)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    # A library's copy is its own: none of the runtime's names are
    # exported, so no other object binds to them.
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
endfunction()
