// A dedicated worker's console.
console.log('dedicated worker log');
console.warn('dedicated worker warn');
console.error('dedicated worker error');
