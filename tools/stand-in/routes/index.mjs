// Every route module, in matching order. Further services (updates, images)
// add their module here.
import auth from "./auth.mjs";
import control from "./control.mjs";
import purchase from "./purchase.mjs";
import update from "./update.mjs";
import usage from "./usage.mjs";

export default [...usage, ...auth, ...purchase, ...update, ...control];
