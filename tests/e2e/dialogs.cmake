# dialogs tests (e2e)
