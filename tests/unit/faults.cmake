# faults tests (unit)
