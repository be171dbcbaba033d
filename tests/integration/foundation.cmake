# foundation tests (integration)
