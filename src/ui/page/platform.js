// The texts that name the system the agent runs on. The state's "platform"
// picks them; an agent that does not say is a Windows one.
const TEXTS = {
  windows: {
    brandSystem: "para Windows",
    product: "Velotrand para Windows",
    autostart: "Iniciar con Windows",
    autostartOn: "Inicia con Windows",
    notTyped: "Windows no dejó escribir en esa ventana.",
    notTypedHelp: "Windows no dejó escribir. Suele pasar si el programa de destino se abrió como administrador: ábralo normal.",
  },
  linux: {
    brandSystem: "para Linux",
    product: "Velotrand para Linux",
    autostart: "Iniciar con la sesión",
    autostartOn: "Inicia con la sesión",
    notTyped: "No se pudo escribir en esa ventana.",
    notTypedHelp: "la pantalla no aceptó las pulsaciones. El motivo figura junto al escaneo.",
  },
};

export function platformTexts(platform) {
  return Object.hasOwn(TEXTS, platform) ? TEXTS[platform] : TEXTS.windows;
}
