'use strict';
require('../demo_app').dialAndTakeBack('9012');
