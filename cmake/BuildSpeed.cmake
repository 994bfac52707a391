# Compiler cache, linker and sanitizer settings of the tree.

# ccache, when installed. Its keys leave out the folder the tree is checked out in: paths under
# the source root are made relative, the working folder is not hashed and debug info names the
# build folder ".", so a clone of the same commit in another folder reuses the objects. The key
# still holds each source's contents and the flags.
find_program(CCACHE_PROGRAM ccache)
find_program(IQ_ENV_PROGRAM env)
if(CCACHE_PROGRAM AND IQ_ENV_PROGRAM)
  set(iq_launcher "${IQ_ENV_PROGRAM}" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "CCACHE_NOHASHDIR=true"
    "CCACHE_SLOPPINESS=time_macros" "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${iq_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${iq_launcher})
endif()
add_compile_options("-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.")

# lld links the large test programs several times faster than the default linker.
option(IQ_USE_LLD "Link with lld when it is installed" ON)
if(IQ_USE_LLD)
  find_program(IQ_LLD_PROGRAM ld.lld)
  if(IQ_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ASan and UBSan at -O1, ASan's usual level: the same findings, several times faster runs.
option(IQ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(IQ_SANITIZE)
  set(IQ_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(-O1 ${IQ_SANITIZER_FLAGS})
  add_link_options(${IQ_SANITIZER_FLAGS})
endif()

# IQ_FUZZ (clang only) adds libFuzzer's coverage to every object and builds the <name>_fuzzer
# programs beside the tests, so one tree serves both.
option(IQ_FUZZ "Build the libFuzzer programs (clang)" OFF)
if(IQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "IQ_FUZZ needs clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
