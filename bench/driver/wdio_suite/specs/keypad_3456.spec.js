'use strict';
require('../demo_app').dialAndTakeBack('3456');
