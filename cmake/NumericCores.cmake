# Optimisation of the numeric cores in the programs build.
#
# The programs build of ./run.sh is RelWithDebInfo (-O2 -g): at -O2 the compilers leave most
# row loops of the simulator's stages scalar. iq_numeric_core(<target>...) compiles the named
# targets at -O3 in that build, where those loops vectorise; -g stays, so crash reports keep
# their line tables. Release trees are -O3 already; Debug and the sanitizer tree are left as
# they are. The stages' arithmetic is exact as written (no fast-math, no FP contraction, no
# -march), so the outputs do not change with the level.
function(iq_numeric_core)
  if(IQ_SANITIZE)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O3>)
  endforeach()
endfunction()
