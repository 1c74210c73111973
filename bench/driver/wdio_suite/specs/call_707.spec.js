'use strict';
require('../demo_app').dialAndCall('707');
