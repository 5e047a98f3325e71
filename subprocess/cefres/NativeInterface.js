/*
 * Page side of the native bridge. Load it with <script src="jsbridge.js"></script> before the page uses
 * any host object; it defines the global object Bridge that the browser's PCInterface talks to.
 *
 *   var shop = Bridge.require("ShopObject");          // proxy object, or null outside the shop browser
 *   shop.closeShop({});                                // asynchronous, fire and forget
 *   shop.changePos({pos_x: 1}, function (data) {});   // asynchronous, success callback
 *   shop.stopLoading("", {success: f, fail: g, listen: h});
 *   shop.promise().changePos({...}).then(f, g);        // asynchronous, thenable result
 *     // g gets the host's failure text, or an Error named "BridgeNoAnswer" (noAnswer true) when the host
 *     // ended the call without any answer
 *   var text = Bridge.invokeSync("ShopObject", "someMethod", {a: 1});  // synchronous, result text
 *
 * Proxy methods always call the host asynchronously, so host methods run on the host's own window
 * thread; a page that needs an immediate answer asks for it explicitly with Bridge.invokeSync.
 * Parameters that are not text are sent as JSON; one that has no JSON form (a function, a cyclic object)
 * makes the call throw a TypeError and nothing is sent. Callback data arrives as the host's text.
 * Plain ES5: no let/const, arrow functions or built-in Promise needed.
 */
(function (global) {
  "use strict";

  // Loaded twice in one page: keep the first Bridge, whose callbacks the browser has already taken.
  if (global.Bridge && global.Bridge.isNativeBridge === true) {
    return;
  }

  var nextKey = 1;
  var pending = {};  // key -> {success, fail, listen}

  function pcInterface() {
    var pc = global.PCInterface;
    return (pc && typeof pc === "object") ? pc : null;
  }

  // The text sent for a parameter: a string as it is, anything else as JSON. A value without JSON text
  // (a function, a cyclic object) is refused with a TypeError before anything is sent.
  function paramText(param) {
    if (param === undefined || param === null) {
      return "";
    }
    if (typeof param === "string") {
      return param;
    }
    var json;
    try {
      json = JSON.stringify(param);
    } catch (e) {
      throw new TypeError("Bridge: the parameter has no JSON form (" + e.message + ")");
    }
    if (typeof json !== "string") {
      throw new TypeError("Bridge: a parameter of type " + typeof param + " has no JSON form");
    }
    return json;
  }

  function safeCall(fn, data) {
    if (typeof fn !== "function") {
      return;
    }
    try {
      fn(data);
    } catch (e) {
      if (global.console && typeof global.console.error === "function") {
        global.console.error("Bridge callback failed: " + e);
      }
    }
  }

  // Ends the pending call of key (if it is still pending) and calls its handler of that kind.
  function endPending(key, kind, data) {
    var h = pending[key];
    if (!h) {
      return;
    }
    delete pending[key];
    safeCall(h[kind], data);
  }

  // A minimal thenable for engines without Promise; then() returns nothing to chain on.
  function Deferred() {
    this.state = 0;  // 0 waiting, 1 resolved, 2 rejected
    this.value = undefined;
    this.handlers = [];
  }
  Deferred.prototype.settle = function (state, value) {
    if (this.state !== 0) {
      return;
    }
    this.state = state;
    this.value = value;
    var handlers = this.handlers;
    this.handlers = [];
    for (var i = 0; i < handlers.length; i++) {
      safeCall(state === 1 ? handlers[i].ok : handlers[i].err, value);
    }
  };
  Deferred.prototype.then = function (ok, err) {
    if (this.state === 0) {
      this.handlers.push({ok: ok, err: err});
    } else {
      safeCall(this.state === 1 ? ok : err, this.value);
    }
    return this;
  };
  Deferred.prototype["catch"] = function (err) {
    return this.then(undefined, err);
  };

  // The reason of a promise call that the host ended without an answer: an Error, where a failure of the
  // host gives its text.
  function noAnswer(objectName, methodName) {
    var reason = new Error("Bridge: " + objectName + "." + methodName + " ended without an answer");
    reason.name = "BridgeNoAnswer";
    reason.noAnswer = true;
    return reason;
  }

  function handlersOf(callback) {
    if (typeof callback === "function") {
      return {success: callback, fail: null, listen: null};
    }
    if (callback && typeof callback === "object") {
      return {success: callback.success, fail: callback.fail, listen: callback.listen};
    }
    return null;
  }

  var Bridge = {
    isNativeBridge: true,
    promiseEntry: {},
    entry: {},

    // True when the page runs inside the shop's browser (the render process marks the user agent).
    isNativeBrowser: function () {
      var ua = (global.navigator && global.navigator.userAgent) || "";
      return ua.indexOf(" RAVidUzaVazo") >= 0 && pcInterface() !== null;
    },

    // Fetches the proxy class of a host object and returns its instance, or null when there is none.
    require: function (objectName) {
      var pc = pcInterface();
      if (!pc || typeof objectName !== "string" || objectName === "") {
        return null;
      }
      var script = pc.require(objectName);
      if (typeof script !== "string") {
        return null;
      }
      (0, eval)(script);  // global scope, as the proxy script expects
      return Bridge.entry[objectName] || null;
    },

    // Called by every proxy method. flag is the method-list digit; the call itself is always asynchronous.
    invokeCallExec: function (objectName, methodName, param, callback, isPromise, flag) {
      var pc = pcInterface();
      var deferred = isPromise ? new Deferred() : null;
      var handlers = deferred ?
          {success: function (d) { deferred.settle(1, d); },
           fail: function (d) { deferred.settle(2, d); },
           listen: handlersOf(callback) ? handlersOf(callback).listen : null,
           end: function () { deferred.settle(2, noAnswer(objectName, methodName)); }} :
          handlersOf(callback);
      if (!pc) {
        if (deferred) {
          deferred.settle(2, "no native bridge");
        }
        return deferred || undefined;
      }
      var text = paramText(param);  // may refuse the call: nothing is sent or kept then
      var key = "cb" + (nextKey++);
      // Kept once sent: a call PCInterface refuses throws and leaves nothing pending. No reply can come before
      // this returns.
      pc.invokeMethodAsync(objectName, methodName, text, key);
      if (handlers) {
        pending[key] = handlers;
      }
      return deferred || undefined;
    },

    // Synchronous call: the host method's result text, or undefined when the host could not be reached.
    invokeSync: function (objectName, methodName, param) {
      var pc = pcInterface();
      if (!pc) {
        return undefined;
      }
      return pc.invokeMethod(String(objectName), String(methodName), paramText(param));
    },

    // The browser calls these three with (key, data) and callbackEnd with (key); `this` is the global
    // object, not Bridge.
    callbackSuccess: function (key, data) {
      endPending(key, "success", data);
    },
    callbackFail: function (key, data) {
      endPending(key, "fail", data);
    },
    callbackListen: function (key, data) {
      var h = pending[key];
      if (h) {
        safeCall(h.listen, data);
      }
    },
    // The call ended without an answer (the host released it unanswered): a promise call is rejected with a
    // BridgeNoAnswer reason; callbacks of the classic form are not called.
    callbackEnd: function (key) {
      endPending(key, "end");
    },

    // Listener helpers over PCInterface; code is script text, "==param==" stands for the event's param.
    registerListener: function (eventName, code) {
      var pc = pcInterface();
      if (pc) {
        pc.registerListener(String(eventName), String(code));
      }
    },
    unRegisterListener: function (eventName) {
      var pc = pcInterface();
      if (pc) {
        pc.unRegisterListener(String(eventName));
      }
    },
    triggerEvent: function (eventName, param) {
      var pc = pcInterface();
      if (pc) {
        pc.triggerEvent(String(eventName), paramText(param));
      }
    },
    log: function (text) {
      var pc = pcInterface();
      if (pc) {
        pc.printLog(String(text));
      }
    },

    // Number of asynchronous calls still waiting for their success or failure (for diagnostics).
    pendingCount: function () {
      var n = 0;
      for (var k in pending) {
        if (Object.prototype.hasOwnProperty.call(pending, k)) {
          n++;
        }
      }
      return n;
    }
  };

  global.Bridge = Bridge;
})(this);
