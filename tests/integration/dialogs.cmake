# dialogs tests (integration)
