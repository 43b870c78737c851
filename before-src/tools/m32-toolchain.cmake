# The 32-bit x86 Linux build on an x86-64 Debian host: g++-multilib with the
# i386 libraries of Debian's multiarch (libgtest-dev:i386, libx11-dev:i386,
# libgl-dev:i386, libglu1-mesa-dev:i386). Used by tools/test.sh for build-m32:
#   cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=tools/m32-toolchain.cmake
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# Libraries and package files come from the i386 multiarch folders only.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
