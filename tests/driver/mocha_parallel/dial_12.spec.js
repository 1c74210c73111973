'use strict';
require('./dialling')('12');
