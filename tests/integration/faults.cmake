# faults tests (integration)
