# foundation tests (integration): the package builder and sample-image maker as programs, and the
# images loaded in a packaged executable.
set(dir ${CMAKE_CURRENT_LIST_DIR})

# Starts up as the tool does and prints what it found in its own package; the tests package it.
add_executable(firmware_probe ${dir}/app/firmware_probe.cpp)
teloq_warnings(firmware_probe)
target_link_libraries(firmware_probe PRIVATE app)

set(programs
  TELOQ_PACKAGE="$<TARGET_FILE:teloq-package>"
  TELOQ_SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>"
  TELOQ_UPGRADE="$<TARGET_FILE:teloq-upgrade>"
  FIRMWARE_PROBE="$<TARGET_FILE:firmware_probe>")

teloq_test(package_tool_test SOURCES ${dir}/tools/package_test.cpp)
teloq_test(sample_image_test SOURCES ${dir}/tools/sample_image_test.cpp)
teloq_test(firmware_test SOURCES ${dir}/app/firmware_test.cpp)
foreach(test package_tool_test sample_image_test firmware_test)
  target_compile_definitions(${test} PRIVATE ${programs})
  add_dependencies(${test} teloq-package teloq-sample-image teloq-upgrade firmware_probe)
endforeach()
