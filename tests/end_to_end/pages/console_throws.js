// Throws at load, uncaught: line 4, column 7 (the property access).
'use strict';
function fail() {
  null.missing();
}
fail();
