'use strict';
require('../demo_app').dialAndTakeBack('1234');
