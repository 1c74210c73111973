// Both sets of declarations, for a TypeScript project that installs this
// folder as a package: `"types": ["@softphone/types"]` in its tsconfig.json,
// or `/// <reference types="@softphone/types" />` in one of its files.
/// <reference path="callservice.d.ts" />
/// <reference path="system-call-screen.d.ts" />
