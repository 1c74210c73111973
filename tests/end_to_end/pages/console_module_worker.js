// A module worker's console, after an import.
import { word } from './console_module.js';

console.log(`module worker ${word}`);
console.warn('module worker warn');
console.error('module worker error');
