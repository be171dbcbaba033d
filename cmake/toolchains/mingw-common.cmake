# Cross-building for Windows with Debian's mingw-w64, included by the two toolchain files after they
# set TELOQ_MINGW_TRIPLE. The posix thread model compiler is the one with std::thread and std::mutex;
# the C and C++ runtimes are linked statically, so that one .exe runs on a stock Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TELOQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELOQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TELOQ_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TELOQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
