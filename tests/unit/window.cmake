# window tests (unit): the dialog manager, message boxes, controls and placement on the headless
# backend, and the child runner.
teloq_test(platform_dialog_test SOURCES platform/dialog_test.cpp)
teloq_test(platform_message_box_test SOURCES platform/message_box_test.cpp)
teloq_test(platform_controls_test SOURCES platform/controls_test.cpp)
teloq_test(platform_placement_test SOURCES platform/placement_test.cpp)
teloq_test(support_child_run_test SOURCES support/child_run_test.cpp)
teloq_test(platform_layout_test SOURCES platform/layout_test.cpp)
