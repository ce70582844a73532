# Tests of the input part.
