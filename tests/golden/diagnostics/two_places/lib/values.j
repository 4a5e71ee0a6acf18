// the first value
    define LIMIT = 10
