// The translation unit the precompiled headers are built with; it holds nothing.
