// Runs after the markup's scripts: proves that the page's own files still run in order.
window.lateScriptRan = true;
