// The tests of pages share the precompiled header made with this target; it has no code of its own.
