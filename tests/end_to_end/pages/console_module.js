// What the module worker imports.
export const word = 'log';
