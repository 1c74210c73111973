'use strict';
require('../demo_app').dialAndTakeBack('5678');
