end
obj8 = nil
function obj8_run() error("taken") end
function self.run()
