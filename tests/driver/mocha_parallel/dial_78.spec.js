'use strict';
require('./dialling')('78');
