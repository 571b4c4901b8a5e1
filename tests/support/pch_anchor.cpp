// A library needs one source: this one carries the precompiled headers the tests share.
