// filled by the start-up code
