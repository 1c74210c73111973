'use strict';
require('./dialling')('56');
