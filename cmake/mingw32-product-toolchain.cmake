# The product (build/Stub.exe): the same cross compiler with the win32 thread model. Its runtime needs
# no thread library; the posix model links winpthread, which adds about 30 KB and imports
# GetTickCount64, so that the program would not start before Windows Vista.
set(STUB_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw32-toolchain.cmake)
