"use strict";
// The station's page: a snapshot of every slot, kept up to date from the station's events. What a
// board or a file supplies (serials, names, reasons) only ever goes into text, never into markup.
(() => {
  const SHAPES = { waiting: "○", settling: "◔", flashing: "▶", passed: "✔", failed: "✖", removed: "–" };
  const $ = (id) => document.getElementById(id);
  const text = (tag, className, value) => {
    const element = document.createElement(tag);
    if (className) element.className = className;
    element.textContent = value;
    return element;
  };
  let started = null, offset = 0, lastSnapshot = null;

  const percent = (fraction) => (fraction * 100).toFixed(1) + " %";
  const clock = (seconds) => {
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 3600) + ":" + String(Math.floor(s / 60) % 60).padStart(2, "0") + ":" +
      String(s % 60).padStart(2, "0");
  };

  function tile(slot) {
    const element = document.createElement("article");
    element.className = "tile " + slot.state;
    element.dataset.port = slot.port;
    element.appendChild(text("div", "port", slot.port));
    element.appendChild(text("div", "serial", slot.serial ? "USB serial " + slot.serial : ""));
    let state = (SHAPES[slot.state] || "") + " " + slot.state;
    if (slot.state === "flashing" && !slot.reason) state += " " + slot.percent + " %";
    element.appendChild(text("div", "state", state));
    if (slot.state === "flashing" && !slot.reason) {
      const bar = document.createElement("div");
      bar.className = "bar";
      const done = document.createElement("div");
      done.style.width = slot.percent + "%";
      bar.appendChild(done);
      element.appendChild(bar);
      element.appendChild(text("div", "reason", slot.rate_kib_s.toFixed(1) + " KiB/s"));
    } else {
      element.appendChild(text("div", "reason", slot.reason));
    }
    return element;
  }

  function render(snapshot) {
    lastSnapshot = snapshot;
    started = Date.parse(snapshot.started);
    offset = Date.now() - Date.parse(snapshot.now);
    $("image-name").textContent = snapshot.image.name;
    $("image-size").textContent = snapshot.image.bytes + " bytes";
    $("image-sha").textContent = "SHA-256 " + snapshot.image.sha256 + "…";
    const c = snapshot.counters;
    $("passed").textContent = c.passed;
    $("failed").textContent = c.failed;
    $("yield").textContent = c.boards > 0 ? percent(c.yield) : "–";
    $("first-pass").textContent = c.boards > 0 ? percent(c.first_pass_yield) : "–";
    $("tiles").replaceChildren(...snapshot.slots.map(tile));
    const rows = snapshot.records.slice().reverse().map((record) => {
      const row = document.createElement("tr");
      row.appendChild(text("td", "", record.time.replace("T", " ").replace("Z", "")));
      row.appendChild(text("td", "", record.port));
      row.appendChild(text("td", "", record.usb ? record.usb.serial : ""));
      row.appendChild(text("td", record.result === "updated" ? "updated" : "failed", record.result));
      row.appendChild(text("td", "", record.seconds.toFixed(1)));
      row.appendChild(text("td", "", record.resends));
      return row;
    });
    $("records").replaceChildren(...rows);
    $("stopped").hidden = snapshot.running;
    $("lost").hidden = true;
    const pending = snapshot.records_pending;
    $("pending").hidden = !(pending > 0);
    $("pending").textContent = pending + (pending === 1 ? " record waits" : " records wait") +
      " for the records' server (kept on this station until it takes them)";
  }

  function progress(event) {
    if (!lastSnapshot) return;
    const slot = lastSnapshot.slots.find((s) => s.port === event.port);
    if (!slot || slot.state !== "flashing") return;
    slot.percent = event.percent;
    render(lastSnapshot);
  }

  setInterval(() => {
    if (started !== null && lastSnapshot && lastSnapshot.running)
      $("uptime").textContent = clock((Date.now() - offset - started) / 1000);
  }, 1000);

  const events = new EventSource("/events");
  events.onmessage = (message) => {
    const event = JSON.parse(message.data);
    if (event.event === "snapshot") render(event);
    else if (event.event === "progress") progress(event);
    else if (event.event === "end") $("stopped").hidden = false;
  };
  events.onopen = () => { $("lost").hidden = true; };
  events.onerror = () => { $("lost").hidden = false; };
})();
