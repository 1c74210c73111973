'use strict';
require('./dialling')('34');
