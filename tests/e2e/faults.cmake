# faults tests (e2e)
