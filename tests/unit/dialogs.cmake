# dialogs tests (unit)
