'use strict';
require('../dial_and_call')('123');
