# Finds ALGLIB (Debian's libalglib-dev).
#   ALGLIB_INCLUDE_DIRS - directory that holds libalglib/optimization.h
#   ALGLIB_LIB          - the library to link
#   ALGLIB_FOUND
# No imported target: link ${ALGLIB_LIB} and add ${ALGLIB_INCLUDE_DIRS}.
find_path(ALGLIB_INCLUDE_DIRS NAMES libalglib/optimization.h)
find_library(ALGLIB_LIB NAMES alglib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ALGLIB DEFAULT_MSG ALGLIB_LIB ALGLIB_INCLUDE_DIRS)
mark_as_advanced(ALGLIB_INCLUDE_DIRS ALGLIB_LIB)
