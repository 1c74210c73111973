'use strict';
require('../demo_app').dialAndCall('303');
