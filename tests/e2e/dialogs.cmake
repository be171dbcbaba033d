# dialogs tests (e2e)
teloq_test(ui_dialog_viewer_test SOURCES ui/dialog_viewer_test.cpp TIMEOUT 240)
target_compile_definitions(ui_dialog_viewer_test PRIVATE TELOQ_DIALOG_VIEWER="$<TARGET_FILE:teloq-dialog-viewer>")
add_dependencies(ui_dialog_viewer_test teloq-dialog-viewer)
