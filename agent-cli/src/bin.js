#!/usr/bin/env node
// Stand-in agent CLI; the real behaviour arrives with its own module files.
process.exit(0);
