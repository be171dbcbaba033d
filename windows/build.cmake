# The Windows build, included by the top-level CMakeLists.txt in place of the Linux one: the
# system's folders as they are, on "platform", which here is the platform's own API (mingw-w64's
# headers and import libraries: user32, comctl32, kernel32, winmm, Winsock) with the pieces the
# system calls beyond it (win32/), the firmware package reader shared with Linux, and its Windows
# file reading, image resources, crypto primitives from libgcrypt and window texts through the
# display rule (windows/).
enable_language(RC)
add_subdirectory(cli)

add_library(platform STATIC
  win32/extras.cpp
  win32/interfaces.cpp
  package/reader.cpp
  package/executable.cpp
  package/signature.cpp
  launcher/package_info.cpp
  windows/package_file.cpp
  windows/resources.cpp
  windows/crypto.cpp
  windows/text.cpp
  platform/display_text.cpp
  platform/process.cpp
)
target_include_directories(platform PUBLIC ${PROJECT_SOURCE_DIR})
teloq_warnings(platform)
# libgcrypt and libgpg-error as static archives (libgcrypt-mingw-w64-dev, libgpg-error-mingw-w64-dev);
# libgpg-error uses Winsock, so the system libraries follow them on the link line.
find_library(TELOQ_GCRYPT NAMES libgcrypt.a gcrypt REQUIRED)
find_library(TELOQ_GPG_ERROR NAMES libgpg-error.a gpg-error REQUIRED)
target_link_libraries(platform PUBLIC cli ${TELOQ_GCRYPT} ${TELOQ_GPG_ERROR} ws2_32 iphlpapi user32 comctl32 gdi32 winmm)
# The folder of further trusted keys: empty for %ProgramData%\Teloq\keys as Windows reports it.
set(TELOQ_KEY_FOLDER "" CACHE PATH "folder of further trusted public keys, read at start (empty: %ProgramData%\\Teloq\\keys)")
include(package/trust.cmake)
teloq_trust(teloq_trust FOLDER "${TELOQ_KEY_FOLDER}" KEYS ${TELOQ_TRUSTED_KEYS})
target_link_libraries(platform PUBLIC teloq_trust)

add_subdirectory(state)
add_subdirectory(ui)
add_subdirectory(web)
add_subdirectory(tftp)
add_subdirectory(app)
add_subdirectory(unattended)
add_subdirectory(inventory)
add_subdirectory(windows)

# The tests' Win32 programs: a driver, a second process that reads the tool's dialogs and presses
# their buttons; and a check of the fleet's children seam alone, a program that starts itself as
# the children.
if(TELOQ_TESTS)
  add_executable(teloq-dialog-driver tests/e2e/windows/dialog_driver.cpp)
  target_link_libraries(teloq-dialog-driver PRIVATE user32)
  add_executable(teloq-children-check tests/e2e/windows/children_check.cpp unattended/children.cpp
                                      unattended/children_win32.cpp)
  target_include_directories(teloq-children-check PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(teloq-children-check PRIVATE ws2_32 shell32 psapi)
  foreach(program teloq-dialog-driver teloq-children-check)
    teloq_warnings(${program})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/windows)
  endforeach()
endif()
