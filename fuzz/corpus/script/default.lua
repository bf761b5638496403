function self.run()
	debugText(tostring(self.id))
end
