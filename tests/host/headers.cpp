// The test programs' precompiled header is made for this file; they take
// it from here.
